#include "krcommon/CRefPtr.h"

#include <gtest/gtest.h>

namespace {

class CDestructionCounter : public CRefObject
{
public:
    explicit CDestructionCounter(int* pnDestroyed) : m_pnDestroyed(pnDestroyed) {}
    ~CDestructionCounter() override { ++*m_pnDestroyed; }

private:
    int* m_pnDestroyed;
};

} // namespace

TEST(CRefPtrTest, CopiesHoldAndTheLastDropDestroys)
{
    int nDestroyed = 0;
    CRefPtr<CDestructionCounter> spFirst(new CDestructionCounter(&nDestroyed));
    {
        CRefPtr<CDestructionCounter> spCopy = spFirst;
        CRefPtr<CDestructionCounter> spMoved = std::move(spCopy);
        EXPECT_FALSE(spCopy);
        EXPECT_EQ(spMoved.Get(), spFirst.Get());
        // The object counts every holder: one more reference, given back at once.
        EXPECT_EQ(spFirst->AddRef(), 3);
        EXPECT_EQ(spFirst->Release(), 2);
    }
    EXPECT_EQ(nDestroyed, 0);
    CRefPtr<CDestructionCounter> spOther(new CDestructionCounter(&nDestroyed));
    spOther = spFirst; // the other object loses its only holder
    EXPECT_EQ(nDestroyed, 1);
    spFirst.Reset();
    EXPECT_EQ(nDestroyed, 1);
    spOther = CRefPtr<CDestructionCounter>();
    EXPECT_EQ(nDestroyed, 2);

    CRefPtr<CDestructionCounter> spNull(nullptr); // a null object is held as nothing
    EXPECT_FALSE(spNull);
}
