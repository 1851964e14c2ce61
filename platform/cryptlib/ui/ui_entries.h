// The two entries of cl32ui.dll, published under their decorated names
// "_cryptUIGenerateKey@20" and "_cryptUIDisplayCert@8".
#pragma once

#include "win32.h"

// Shows the certificate's subject, issuer, validity and SHA-1 fingerprint
// in a message box owned by parent (may be null). CRYPT_OK once shown;
// CRYPT_ERROR_NOTINITED when cl32.dll is not loaded or the certificate is
// not signed; the status of cl32.dll for a handle that is no certificate.
C_RET cryptUIDisplayCert(CRYPT_CERTIFICATE certificate, HWND parent);

// Interactive key generation needs a dialog this library does not have:
// answers CRYPT_ERROR_NOTAVAIL and clears both output handles.
C_RET cryptUIGenerateKey(CRYPT_USER user, CRYPT_CONTEXT *context, CRYPT_CERTIFICATE *certificate, char *password,
                         HWND parent);
