// Login and change rates of the ldap: back end against a slapd of the
// benchmark's own (the tests' directory: an ldapi socket in a temporary
// directory, the password policy overlay), beside the file back end's on
// the same accounts, 8 clients as 8 users on port 106 of the private
// network namespace the benchmark runs in; and the refusal times of an
// unknown name and of a wrong password through the back end. Bounded in
// sessions and seconds.
#pragma once

#include <string>

// Prints the table and the refusal times. Answers 0 when measured, 1 when
// the directory, the accounts or a host could not be set up.
int run_ldap_rates(const std::string &host_program, bool quick);
