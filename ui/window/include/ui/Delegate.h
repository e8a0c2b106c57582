// CDelegate: a callback that controls hold (with a flag saying whether they delete it).
// Invoke calls the function with the target and the two values and returns its result.
#pragma once

#include "platform/winuser.h"

class CDelegate {
public:
    using Function = LRESULT (*)(void* target, void* arg, UINT msg);

    CDelegate(void* target, Function function) : m_pTarget(target), m_pfnFunction(function) {}
    virtual ~CDelegate() = default;

    virtual LRESULT Invoke(void* arg, UINT msg) { return m_pfnFunction ? m_pfnFunction(m_pTarget, arg, msg) : 0; }

    // A delegate that calls target->Method(arg, msg).
    template <auto Method, class T>
    static CDelegate* ForMember(T* target) {
        return new CDelegate(
            target, [](void* t, void* arg, UINT msg) -> LRESULT { return (static_cast<T*>(t)->*Method)(arg, msg); });
    }

protected:
    void* m_pTarget;
    Function m_pfnFunction;
};
