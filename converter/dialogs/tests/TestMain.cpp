/*
 * Runs the widget tests and returns their result as exit code.
 */
#include "tests/support/QtTestSupport.h"

int main(int argc, char** argv) { return tessatest::RunWidgetTests(argc, argv); }
