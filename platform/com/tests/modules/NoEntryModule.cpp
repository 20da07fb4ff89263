// A module of the loader's tests that lacks the entry point.
extern "C" __attribute__((visibility("default"))) int SomethingElse()
{
    return 0;
}
