// The source of the precompiled headers of the tests.
