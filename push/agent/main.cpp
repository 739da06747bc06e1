/*
 * Passes the arguments to AgentMain and returns its exit code.
 */
#include "agent.h"

int main(int argc, char** argv) { return pushagent::AgentMain(argc, argv); }
