// A host process for proxy_auth_test.py: each line on standard input starts
// a new Negotiate handshake with the proxy host named on the command line,
// in the same process, and prints "token <length>" or "error <line>". It
// shows that a ticket obtained after the process started is used.
//   negotiate_probe localhost
#include <iostream>
#include <string>

#include "waypost/auth/negotiate.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: negotiate_probe PROXY_HOST\n";
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    NegotiateAuth auth;
    std::string token;
    std::string error;
    if (auth.Step(argv[1], "", &token, &error)) {
      std::cout << "token " << token.size() << std::endl;
    } else {
      std::cout << "error " << error << std::endl;
    }
  }
  return 0;
}
