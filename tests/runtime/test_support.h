// What every runtime test binary shares: COM and the runtime's built-in classes for the whole
// run, a small counted-pointer holder, and reference-count probes.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "baseclasses/streams.h"
#include "runtime/runtime.h"

namespace runtime_test {

// Holds one reference; Attach adopts a reference the caller already owns.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    ~Ref() { Reset(); }

    void Reset()
    {
        if (m_p) {
            std::exchange(m_p, nullptr)->Release();
        }
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T** Out()
    {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

private:
    T* m_p = nullptr;
};

// The current reference count of a COM object, as AddRef/Release report it.
inline ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// A built-in class through COM, as an application creates it.
template <class T>
HRESULT CreateBuiltin(REFCLSID clsid, REFIID iid, Ref<T>* pOut)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, pOut->OutVoid());
}

}  // namespace runtime_test
