#pragma once
// Asking the system to restart or shut down the computer. The request goes to the system's
// own session manager, which decides, under its own policy, whether the user may do it
// (and may ask for an administrator's password); the program never forces it.

#include <memory>

namespace platform {

class Power {
public:
    virtual ~Power() = default;
    // Each returns once the request is on its way; whether the system goes down is the
    // system's choice.
    virtual void restart() = 0;
    virtual void shutDown() = 0;
};

// systemd-logind's Reboot and PowerOff over the system bus, interactive, so the system's
// policy agent can ask the user for the right to do it.
std::shared_ptr<Power> newLogindPower();

}  // namespace platform
