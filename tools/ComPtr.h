// A counted holder for one COM interface pointer: releases what it holds when it goes or is
// given something else. Used only inside the tool; nothing crosses a COM boundary through it.
#pragma once

#include <utility>

#include "com/objbase.h"

template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& other) : m_p(other.m_p)
    {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static ComPtr Adopt(Interface* p)
    {
        ComPtr holder;
        holder.m_p = p;
        return holder;
    }
    // Adds a reference of its own.
    static ComPtr Share(Interface* p)
    {
        if (p != nullptr)
            p->AddRef();
        return Adopt(p);
    }

    void Reset()
    {
        if (m_p != nullptr)
            std::exchange(m_p, nullptr)->Release();
    }
    // For out parameters: releases what is held and hands out the slot.
    Interface** Receive()
    {
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    template <class Other>
    HRESULT QueryInto(REFIID riid, ComPtr<Other>* pOut) const
    {
        return m_p->QueryInterface(riid, pOut->ReceiveVoid());
    }

    Interface* Get() const { return m_p; }
    Interface* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    Interface* m_p = nullptr;
};
