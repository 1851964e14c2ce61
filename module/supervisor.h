// The supervisor thread owns the service: while the enabled flag is set it
// runs the listener; while it is clear it polls every 250 ms. A listening
// failure ends it for the life of the module.
#pragma once

// Thread routine (argument unused).
void supervisor_thread(void *unused);
