/* A shared library for the dynamic library manager's tests: one entry point
   whose answer proves that the library really was loaded and bound. */

int qv_test_dynlib_answer(void)
{
    return 42;
}
