#pragma once
// The table a CStringStateParser runs on: classes of bytes and states whose outcome for each
// class says where to go next. State 0 is the start.

#include "krcommon/CKRString.h"

#include <vector>

class CStringStateTable
{
public:
    using ClassTest = bool (*)(unsigned char byte);

    // Where to go: the next state's index, or FINISH, and whether finishing there succeeds.
    struct Outcome
    {
        int m_nNextState;
        bool m_bSuccess;
    };
    static constexpr int FINISH = -1;
    static constexpr int NO_LIMIT = -1;

    struct CharClass
    {
        CKRString m_strName;
        ClassTest m_pfnTest;
    };

    struct State
    {
        CKRString m_strName;
        int m_nMaxRepeat;
        Outcome m_default;
        std::vector<Outcome> m_vecOutcomes; // one per class
    };

    explicit CStringStateTable(const CKRString& strName) : m_strName(strName) {}

    // Both return the new index. A new state takes its default outcome for every class.
    int AddClass(const CKRString& strName, ClassTest pfnTest);
    int AddState(const CKRString& strName, int nMaxRepeat, Outcome defaultOutcome);
    void SetTransition(int nState, int nClass, Outcome outcome);

    const CKRString& GetName() const { return m_strName; }
    const State& GetState(int nState) const { return m_vecStates[static_cast<std::size_t>(nState)]; }
    // The first class, in table order, whose test accepts the byte; -1 when none does.
    int ClassOf(unsigned char byte) const;
    const CKRString& GetClassName(int nClass) const { return m_vecClasses[static_cast<std::size_t>(nClass)].m_strName; }

    // The process-wide tables, built once and only read afterwards. "int" accepts an optional
    // sign and one or more digits; CInt64 has its own identical "int" table. "float" needs a
    // decimal point followed by a digit, or an exponent with a digit.
    static const CStringStateTable& GetIntTable();
    static const CStringStateTable& GetInt64Table();
    static const CStringStateTable& GetFloatTable();

private:
    static CStringStateTable MakeIntTable();
    static CStringStateTable MakeFloatTable();

    CKRString m_strName;
    std::vector<CharClass> m_vecClasses;
    std::vector<State> m_vecStates;
};
