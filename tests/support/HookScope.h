#pragma once

#include "components/serialport/ComSetupFrm.h"

// Runs the setup dialog through hook for the object's lifetime.
class HookScope {
public:
    explicit HookScope(TComSetupFrm::ExecHook hook)
        : m_previous(TComSetupFrm::setExecHook(std::move(hook)))
    {
    }
    ~HookScope() { TComSetupFrm::setExecHook(std::move(m_previous)); }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;

private:
    TComSetupFrm::ExecHook m_previous;
};
