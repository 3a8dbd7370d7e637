#pragma once
// Memory for buffers that may grow to many megabytes, such as the XML reader's gathered
// pieces and expat's own buffer while it holds a long token. From 1 MiB on a block is mapped
// on its own, asked to be backed by huge pages and grown with mremap: first touching fresh
// 4 KiB pages costs more than expat's reading of them (a 64 MiB comment spent most of its time
// in page faults), and a growing block keeps its pages instead of being copied. Smaller blocks
// come from malloc. The three functions have malloc's contract and fit expat's memory suite.

#include <cstddef>

void* LargeBlockAlloc(std::size_t nSize);
void* LargeBlockRealloc(void* pBlock, std::size_t nSize);
void LargeBlockFree(void* pBlock);
