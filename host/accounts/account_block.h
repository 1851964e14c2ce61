// The 256-byte account block that lookup_user hands the module and the
// module hands back to check_password and change_password of the same
// connection. It carries proof that this connection's current password was
// checked against the account's stored hash: an HMAC-SHA256 under a random
// key made when the process starts, over the account name, the stored hash
// and the password. change_password then needs no hash to verify the current
// password, as long as the stored hash is still the one checked; the key
// never leaves the process, so a block cannot be forged or carried to
// another host.
#pragma once

#include <string_view>

inline constexpr size_t account_block_size = 256;

// Clears the block (no proof).
void account_block_clear(void *block);

// Records that password was checked right against stored for name.
void account_block_prove(void *block, std::string_view name, std::string_view stored, std::string_view password);

// True when the block proves password right against stored for name.
bool account_block_proves(const void *block, std::string_view name, std::string_view stored,
                          std::string_view password);
