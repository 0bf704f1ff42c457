#pragma once

#include "CertificateTrust.h"

class QWidget;
class QWindow;

// Shows a server certificate that is not trusted, once, with "Connect once", "Always trust" and
// "Cancel" (the default). UI thread only.
//
// Without a parent widget the box is kept above transientParent, a window of another program,
// where there is one, and leaves that window free to use.
class CertificateDialog {
public:
    static CertificateTrust::Answer Ask(const CertificateTrust::Certificate& certificate,
                                        QWidget* parent, QWindow* transientParent = nullptr);

    CertificateDialog() = delete;
};
