/* Defines a single zero-initialised int and nothing else. */
int optwiz_version_fixture;
