#pragma once

#include <QDialog>
#include <functional>

#include "components/portsetup/ComSetup.h"
#include "components/portsetup/ComSetupFrm.h"

// A setup runner (PortSetupRunner, or a form's own setSetupRunner) in place of the form's modal
// loop: the form is shown, the script clicks what it likes, and the form's
// result stands.
template <typename Form> auto scripted(std::function<void(Form &)> script)
{
    return [script = std::move(script)](Form &form) {
        form.setResult(QDialog::Rejected);
        form.show();
        script(form);
        form.hide();
        return form.result();
    };
}
