// A planted file for the ctest coroutine_rule.planted: the check must refuse it.
void planted()
{
    // Kept in a named local: GCC 12 destroys a temporary of a co_await expression twice.
}
