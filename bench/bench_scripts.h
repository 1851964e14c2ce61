// The session scripts the benchmark runs, with the server's exact replies.
#pragma once

#include <string>
#include <vector>

#include "session_client.h"

std::string greeting_line(const std::string &host_name);

// greeting, QUIT
std::vector<script_step> greeting_quit_script(const std::string &host_name);
// greeting, USER, PASS, QUIT
std::vector<script_step> login_quit_script(const std::string &host_name, const std::string &user,
                                           const std::string &password);
// greeting, USER, PASS, NEWPASS, QUIT
std::vector<script_step> change_script(const std::string &host_name, const std::string &user,
                                       const std::string &password, const std::string &new_password);
