// Test fixtures around the cryptlib binding: the library loaded for each
// test (as the module would load it, from the System directory), and small
// helpers that build objects through the entry table.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "secure/cryptlib_binding.h"

namespace secure_test {

class CryptlibTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cryptlib_load(), 1) << "cl32.dll was not found in the System directory"; }
  void TearDown() override { cryptlib_unload(); }
};

// The value of a text attribute, or "<status N>" when the library refuses.
std::string text_attribute(CRYPT_HANDLE object, int attribute);
// The error message of the object's last failure.
std::string error_message(CRYPT_HANDLE object);
// Lower-case hexadecimal of bytes.
std::string hex(const std::string &bytes);

// A generated RSA key labelled "Private key" and a self-signed certificate
// for it naming common_name; both handles are set on success.
bool make_key_and_certificate(const std::string &common_name, CRYPT_CONTEXT *key, CRYPT_CERTIFICATE *cert);

}  // namespace secure_test
