/*
 * Builds the state tables CStringStateParser runs on. Classes and states can be added in either
 * order: AddClass extends every state's outcome list, and AddState sizes a new state's list to the
 * classes so far. A state's outcomes therefore always line up with the classes by index.
 * SetTransition then overrides single entries, and the Make functions build the int and float
 * tables this way, with state 0 as the start.
 */
#include "krcommon/CStringStateTable.h"

int CStringStateTable::AddClass(const CKRString& strName, ClassTest pfnTest)
{
    m_vecClasses.push_back({strName, pfnTest});
    for (State& state : m_vecStates)
        state.m_vecOutcomes.push_back(state.m_default);
    return static_cast<int>(m_vecClasses.size()) - 1;
}

int CStringStateTable::AddState(const CKRString& strName, int nMaxRepeat, Outcome defaultOutcome)
{
    m_vecStates.push_back({strName, nMaxRepeat, defaultOutcome,
                           std::vector<Outcome>(m_vecClasses.size(), defaultOutcome)});
    return static_cast<int>(m_vecStates.size()) - 1;
}

void CStringStateTable::SetTransition(int nState, int nClass, Outcome outcome)
{
    m_vecStates[static_cast<std::size_t>(nState)].m_vecOutcomes[static_cast<std::size_t>(nClass)] = outcome;
}

int CStringStateTable::ClassOf(unsigned char byte) const
{
    for (std::size_t i = 0; i < m_vecClasses.size(); ++i)
    {
        // Classes are tried in the order they were added, so when tests overlap the first match
        // decides.
        if (m_vecClasses[i].m_pfnTest(byte))
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

bool IsOperator(unsigned char byte)
{
    return byte == '+' || byte == '-';
}

bool IsDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

bool IsDecimal(unsigned char byte)
{
    return byte == '.';
}

bool IsExponent(unsigned char byte)
{
    return byte == 'e' || byte == 'E';
}

// Both outcomes finish. kFail rejects; kSucceed accepts the bytes read before the finishing one.
constexpr CStringStateTable::Outcome kFail = {CStringStateTable::FINISH, false};
constexpr CStringStateTable::Outcome kSucceed = {CStringStateTable::FINISH, true};

constexpr CStringStateTable::Outcome GoTo(int nState)
{
    return {nState, true};
}

} // namespace

CStringStateTable CStringStateTable::MakeIntTable()
{
    CStringStateTable table("int");
    const int nOperator = table.AddClass("Operator", IsOperator);
    const int nDigit = table.AddClass("Digit", IsDigit);

    // Operator is state 0, so every text starts there. Its default fails, so an empty text, or one
    // starting with anything but a sign or a digit, gives 0. Its limit of 1 allows one sign only.
    const int sOperator = table.AddState("Operator", 1, kFail);
    // Digits succeeds on any byte outside the classes and at the end: "42abc" gives 2, and "+7"
    // gives 2.
    const int sDigits = table.AddState("Digits", NO_LIMIT, kSucceed);
    table.SetTransition(sOperator, nOperator, GoTo(sOperator));
    table.SetTransition(sOperator, nDigit, GoTo(sDigits));
    table.SetTransition(sDigits, nDigit, GoTo(sDigits));
    return table;
}

CStringStateTable CStringStateTable::MakeFloatTable()
{
    CStringStateTable table("float");
    const int nOperator = table.AddClass("Operator", IsOperator);
    const int nDecimal = table.AddClass("Decimal", IsDecimal);
    const int nExponent = table.AddClass("Exponent", IsExponent);
    const int nDigit = table.AddClass("Digit", IsDigit);

    const int sOperator = table.AddState("Operator", 1, kFail);
    // PreDecimal fails by default, so digits alone such as "12" are rejected. Only PostDecimal and
    // ExpDigits end a float successfully.
    const int sPreDecimal = table.AddState("PreDecimal", NO_LIMIT, kFail);
    // Decimal's limit of 1 together with its self-move rejects a second point: "1..5" fails on the
    // second '.'. ".5" is accepted with 2.
    const int sDecimal = table.AddState("Decimal", 1, kFail);
    const int sPostDecimal = table.AddState("PostDecimal", NO_LIMIT, kSucceed);
    const int sExponent = table.AddState("Exponent", 1, kFail);
    const int sExpOperator = table.AddState("ExpOperator", 1, kFail);
    const int sExpDigits = table.AddState("ExpDigits", NO_LIMIT, kSucceed);

    table.SetTransition(sOperator, nOperator, GoTo(sOperator));
    table.SetTransition(sOperator, nDecimal, GoTo(sDecimal));
    table.SetTransition(sOperator, nDigit, GoTo(sPreDecimal));

    table.SetTransition(sPreDecimal, nDecimal, GoTo(sDecimal));
    table.SetTransition(sPreDecimal, nExponent, GoTo(sExponent));
    table.SetTransition(sPreDecimal, nDigit, GoTo(sPreDecimal));

    table.SetTransition(sDecimal, nDecimal, GoTo(sDecimal));
    table.SetTransition(sDecimal, nDigit, GoTo(sPostDecimal));

    // In "1.5e3", 'e' moves from PostDecimal to Exponent and '3' to ExpDigits, and ending there
    // succeeds with 5. "1e" instead ends in Exponent, whose default fails.
    table.SetTransition(sPostDecimal, nExponent, GoTo(sExponent));
    table.SetTransition(sPostDecimal, nDigit, GoTo(sPostDecimal));

    table.SetTransition(sExponent, nOperator, GoTo(sExpOperator));
    // Exponent's self-move with a limit of 1 makes "1ee3" fail on its second 'e'.
    table.SetTransition(sExponent, nExponent, GoTo(sExponent));
    table.SetTransition(sExponent, nDigit, GoTo(sExpDigits));

    table.SetTransition(sExpOperator, nOperator, GoTo(sExpOperator));
    table.SetTransition(sExpOperator, nDigit, GoTo(sExpDigits));

    table.SetTransition(sExpDigits, nDigit, GoTo(sExpDigits));
    return table;
}

const CStringStateTable& CStringStateTable::GetIntTable()
{
    // Each table is built on first use, and a function-local static is initialised once even when
    // threads reach it together.
    static const CStringStateTable s_table = MakeIntTable();
    return s_table;
}

const CStringStateTable& CStringStateTable::GetInt64Table()
{
    // A separate object made by the same builder, so it behaves exactly like the int table.
    static const CStringStateTable s_table = MakeIntTable();
    return s_table;
}

const CStringStateTable& CStringStateTable::GetFloatTable()
{
    static const CStringStateTable s_table = MakeFloatTable();
    return s_table;
}
