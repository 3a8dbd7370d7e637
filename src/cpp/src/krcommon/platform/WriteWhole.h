#pragma once
// Writing a text whole to a descriptor (a pipe, a terminal, a socket), gone on with after a
// signal cuts a write short and after a partial write.

#include <cstddef>

// False with errno set when the descriptor refuses the rest (a reader that has gone: EPIPE).
bool WriteWhole(int nFd, const char* pText, std::size_t nLength);
