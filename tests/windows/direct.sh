#!/bin/sh
# Starts the program named first with the rest as its arguments: a runner
# for the end-to-end tests that checks the harness's wrapper path with the
# Linux programs (VELMORA_TEST_RUNNER=tests/windows/direct.sh).
exec "$@"
