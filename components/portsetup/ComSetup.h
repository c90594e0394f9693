#pragma once

#include <functional>

class TComPort;
class TComSetupFrm;

// Runs the setup form in place of its exec() and returns its result; for
// tests that drive the form. An empty runner means exec().
using PortSetupRunner = std::function<int(TComSetupFrm &form)>;

// The port's modal setup dialog; applies the choices on "OK".
void ShowPortSetup(TComPort &port, const PortSetupRunner &runner = {});
