#pragma once

#include "CertificateTrust.h"

class QWidget;

// Shows a server certificate that is not trusted, once, with "Connect once", "Always trust" and
// "Cancel" (the default). UI thread only.
class CertificateDialog {
public:
    static CertificateTrust::Answer Ask(const CertificateTrust::Certificate& certificate,
                                        QWidget* parent);

    CertificateDialog() = delete;
};
