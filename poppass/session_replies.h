// The replies of the PopPass service, byte for byte.
#pragma once

namespace poppass_reply {
// This text and logged_in each hold one %s, so they must pass through a formatter with one string
// argument; the other replies hold no % and need no arguments.
inline constexpr char greeting[] = "200 %s HalvernW PopPass server ready.\r\n";
inline constexpr char user_accepted[] = "300 Send current password using PASS command:\r\n";
inline constexpr char logged_in[] = "200 OK, '%s' logged in.\r\n";
// Does not say which of the two was wrong, so the reply alone never tells a client whether a name
// exists.
inline constexpr char login_refused[] = "554 Incorrect username or password.\r\n";
inline constexpr char password_changed[] = "200 OK, password changed.\r\n";
inline constexpr char change_refused[] = "554 Error changing password.\r\n";
inline constexpr char not_authenticated[] = "503 Not authenticated\r\n";
inline constexpr char only_pass[] = "503 Only PASS is valid here.\r\n";
inline constexpr char already_logged_in[] = "503 Already logged in.\r\n";
inline constexpr char bad_command[] = "501 Bad command or syntax error.\r\n";
inline constexpr char argument_too_long[] = "501 Lamer break-in attempted detected: your IP has been reported.\r\n";
inline constexpr char too_many_failures[] = "554 Too many failures - terminating connection.\r\n";
inline constexpr char goodbye[] = "200 Au revoir.\r\n";

// A hyphen after the code means more lines follow, and a space marks the last one. A new line
// therefore goes in before the last entry and keeps its hyphen, or a client may stop reading
// early.
inline constexpr const char *help_lines[] = {
    "100-Halvern PopPass Server v4.80\r\n",
    "100-This server recognizes the following commands:\r\n",
    "100-   USER     Enter your user (login) name\r\n",
    "100-   PASS     Enter the password matching your username\r\n",
    "100-   NEWPASS  Change your password on this system.\r\n",
    "100-   QUIT     Logout and close the connection.\r\n",
    "100 You must login using USER/PASS before attempting NEWPASS.\r\n",
};
}  // namespace poppass_reply
