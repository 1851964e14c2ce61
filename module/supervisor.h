// The supervisor thread owns the service: while the enabled flag is set it
// runs the listener; while it is clear it polls every 250 ms. When the
// listener stops on a failure, the supervisor waits for the host's next
// request to enable the service and then starts it again. Once
// service_stopping is set it ends (within about a second) and counts itself
// out of supervisors_running.
#pragma once

// Thread routine (argument unused).
void supervisor_thread(void *unused);
