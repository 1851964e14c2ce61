// Refusal times: how long the host's accounts take to refuse a login (the
// look-up, then the check only for a found name, in the order the service
// calls them) for an unknown name and for accounts stored in other schemes
// than the configured one; and a login's time for known and unknown names
// on a large passwd-file. In-process on the account threads, with no
// session, pause or network around it; bounded counts.
#pragma once

// Prints the medians, their ratios to the unknown name's, and the goals.
// Answers 0 when measured, 1 when the files could not be set up.
int run_refusal_times(bool quick);
