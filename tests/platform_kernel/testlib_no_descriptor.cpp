// A shared object that publishes no module descriptor.
extern "C" __attribute__((visibility("default"))) int ktest_plain_function() { return 1; }
