// A module for the loader's tests: its entry hands out one number.
extern "C" __attribute__((visibility("default"))) const void* QvilTestEntry()
{
    static const int answer = 42;
    return &answer;
}
