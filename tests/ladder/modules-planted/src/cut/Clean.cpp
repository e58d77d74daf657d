// A module is "helpers.<name>"; the step names it.
void start()
{
    run(EngineStep::redact);
}
