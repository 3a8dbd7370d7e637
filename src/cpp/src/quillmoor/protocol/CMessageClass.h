#pragma once
// Gives a message class the two accessors of its one static type object and the factory that
// its type object calls. The class itself defines the object, as
//     static CLibrarianRequestType ms_type;
// with its wire name and CreateDefault, so that it exists before the program's entry code runs.

#include <memory>
#include <new>

template <class TDerived, class TBase, class TType>
class CMessageClass : public TBase
{
public:
    using TBase::TBase;

    // What the registration code registers.
    static TType* GetStaticType() { return &TDerived::ms_type; }
    // The class's identity: messages are told apart by this pointer, never by name.
    const TType* GetType() const override { return &TDerived::ms_type; }

    // A new message in its default state; empty when it cannot be allocated.
    static std::shared_ptr<typename TType::Message> CreateDefault()
    {
        try
        {
            return std::make_shared<TDerived>();
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    }
};
