#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mirelta::testing {

/// Two users who share folders, neither of them root: the one that runs run
/// as where the tests run as root (nobody), and another one. Neither needs
/// an entry in the user database; each is its own group.
inline constexpr uid_t kRunner = 65534;
inline constexpr uid_t kCoUser = 4242;

/// The command line that runs `arguments` as kRunner, with kRunner's group
/// as its only one, where the tests run as root; as it is otherwise.
inline std::vector<std::string> Unprivileged(std::vector<std::string> arguments) {
  if (geteuid() != 0) return arguments;
  arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return arguments;
}

}  // namespace mirelta::testing
