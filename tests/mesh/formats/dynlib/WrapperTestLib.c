/* A small library for the tests of the run-time library binding. */
int qv_wrapper_test_answer(void) { return 42; }
