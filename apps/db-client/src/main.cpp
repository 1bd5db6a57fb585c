/*
 * Process entry: passes the app description and arguments to run_or_exit.
 */
#include "app/launch.hpp"

int main(int argc, char** argv) { vorn::ui::run_or_exit(dbc::app_description(), argc, argv); }
