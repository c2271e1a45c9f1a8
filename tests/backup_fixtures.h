// What the backup tests set up on Linux: an ACL built as the bytes the system keeps
// in its system.posix_acl_access attribute, an attribute's value, and a process id
// that no running process has.
#pragma once

#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Tags and the id of an entry that names no one.
inline constexpr std::uint32_t ACL_USER_OBJ = 1, ACL_NAMED_GROUP = 8, ACL_GROUP_OBJ = 4, ACL_MASK_ENTRY = 0x10,
                               ACL_OTHER_ENTRY = 0x20, ACL_NO_ID = 0xFFFFFFFF;

// A version, then each entry's tag, permission bits and id, little-endian.
inline std::vector<std::uint8_t> access_acl(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  std::vector<std::uint8_t> out;
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(2, 4);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return out;
}

// rw for the owner, r for the group and others, nothing for group 4242.
inline std::vector<std::uint8_t> acl_denying_a_group() {
  return access_acl({{ACL_USER_OBJ, 6, ACL_NO_ID},
                     {ACL_GROUP_OBJ, 4, ACL_NO_ID},
                     {ACL_NAMED_GROUP, 0, 4242},
                     {ACL_MASK_ENTRY, 4, ACL_NO_ID},
                     {ACL_OTHER_ENTRY, 4, ACL_NO_ID}});
}

// The attribute's value; empty where the file has none.
inline std::vector<std::uint8_t> attribute(const std::string& file, const char* name) {
  const ssize_t size = ::getxattr(file.c_str(), name, nullptr, 0);
  if (size < 0) return {};
  std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
  if (::getxattr(file.c_str(), name, value.data(), value.size()) != size) return {};
  return value;
}

// The id of a child that has ended.
inline pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}
