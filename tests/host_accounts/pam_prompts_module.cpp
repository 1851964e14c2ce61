// A PAM module for the tests that asks in French, as a translated stack
// does, and checks the answers by its own rules:
//   auth:     "Nom d'utilisateur :" (echo on), which must be PAM_USER, then
//             "Mot de passe :" (echo off), which must be current=;
//   account:  always success;
//   password: in the update, an information message, then (unless root
//             runs it) "Mot de passe actuel :", which must be current=,
//             then "Nouveau mot de passe :" and "Retapez le nouveau mot de
//             passe :" in one conversation call, which must agree; the new
//             password is appended as "user:password" to record=.
// Arguments: current=PASSWORD record=FILE.
#include <security/pam_appl.h>
#include <security/pam_modules.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string argument(int argc, const char **argv, const char *key) {
  const size_t length = std::strlen(key);
  for (int i = 0; i < argc; ++i)
    if (std::strncmp(argv[i], key, length) == 0 && argv[i][length] == '=') return argv[i] + length + 1;
  return {};
}

// The answers to messages, asked in one call; false when the conversation
// failed. Answers to messages that are not prompts are empty.
bool ask(pam_handle_t *pam, const std::vector<std::pair<int, const char *>> &asked, std::vector<std::string> *answers) {
  const void *item = nullptr;
  if (pam_get_item(pam, PAM_CONV, &item) != PAM_SUCCESS || !item) return false;
  const auto *conversation = static_cast<const pam_conv *>(item);
  std::vector<pam_message> messages(asked.size());
  std::vector<const pam_message *> pointers(asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    messages[i] = {asked[i].first, asked[i].second};
    pointers[i] = &messages[i];
  }
  pam_response *responses = nullptr;
  if (conversation->conv(static_cast<int>(asked.size()), pointers.data(), &responses, conversation->appdata_ptr) !=
          PAM_SUCCESS ||
      !responses)
    return false;
  answers->clear();
  for (size_t i = 0; i < asked.size(); ++i) {
    answers->emplace_back(responses[i].resp ? responses[i].resp : "");
    std::free(responses[i].resp);
  }
  std::free(responses);
  return true;
}

std::string user_of(pam_handle_t *pam) {
  const char *user = nullptr;
  return pam_get_user(pam, &user, nullptr) == PAM_SUCCESS && user ? user : "";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int pam_sm_authenticate(pam_handle_t *pam, int, int argc, const char **argv) {
  std::vector<std::string> answers;
  if (!ask(pam, {{PAM_PROMPT_ECHO_ON, "Nom d'utilisateur :"}, {PAM_PROMPT_ECHO_OFF, "Mot de passe :"}}, &answers))
    return PAM_CONV_ERR;
  return answers[0] == user_of(pam) && answers[1] == argument(argc, argv, "current") ? PAM_SUCCESS : PAM_AUTH_ERR;
}

__attribute__((visibility("default"))) int pam_sm_setcred(pam_handle_t *, int, int, const char **) {
  return PAM_SUCCESS;
}

__attribute__((visibility("default"))) int pam_sm_acct_mgmt(pam_handle_t *, int, int, const char **) {
  return PAM_SUCCESS;
}

__attribute__((visibility("default"))) int pam_sm_chauthtok(pam_handle_t *pam, int flags, int argc,
                                                            const char **argv) {
  if (flags & PAM_PRELIM_CHECK) return PAM_SUCCESS;
  const std::string user = user_of(pam);
  const std::string info = "Changement du mot de passe pour " + user + ".";
  std::vector<std::string> answers;
  if (!ask(pam, {{PAM_TEXT_INFO, info.c_str()}}, &answers)) return PAM_CONV_ERR;
  if (getuid() != 0) {
    if (!ask(pam, {{PAM_PROMPT_ECHO_OFF, "Mot de passe actuel :"}}, &answers)) return PAM_CONV_ERR;
    if (answers[0] != argument(argc, argv, "current")) return PAM_AUTHTOK_RECOVERY_ERR;
  }
  if (!ask(pam,
           {{PAM_PROMPT_ECHO_OFF, "Nouveau mot de passe :"}, {PAM_PROMPT_ECHO_OFF, "Retapez le nouveau mot de passe :"}},
           &answers))
    return PAM_CONV_ERR;
  if (answers[0].empty() || answers[0] != answers[1]) {
    ask(pam, {{PAM_ERROR_MSG, "Les mots de passe ne correspondent pas."}}, &answers);
    return PAM_AUTHTOK_ERR;
  }
  FILE *record = std::fopen(argument(argc, argv, "record").c_str(), "a");
  if (!record) return PAM_AUTHTOK_ERR;
  std::fprintf(record, "%s:%s\n", user.c_str(), answers[0].c_str());
  return std::fclose(record) == 0 ? PAM_SUCCESS : PAM_AUTHTOK_ERR;
}

}  // extern "C"
