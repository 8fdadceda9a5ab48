#pragma once

#include <windows.h>

#include <vector>

namespace mirelta {

/// The security identifiers that this process's new files get as their
/// owner: its user, and the owner its token names (the Administrators
/// group, for an elevated administrator).
class OwnSids {
 public:
  OwnSids() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user_ = Query(token, TokenUser);
    owner_ = Query(token, TokenOwner);
    CloseHandle(token);
  }
  bool Owns(PSID owner) const {
    const auto matches = [&](const std::vector<char>& buffer, bool is_user) {
      if (buffer.empty()) return false;
      PSID sid = is_user ? reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid
                         : reinterpret_cast<const TOKEN_OWNER*>(buffer.data())->Owner;
      return EqualSid(sid, owner) != FALSE;
    };
    return owner != nullptr && (matches(user_, true) || matches(owner_, false));
  }
  /// The user's own identifier; null where the token did not tell it.
  PSID User() const {
    return user_.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
  }

 private:
  static std::vector<char> Query(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
    return buffer;
  }
  std::vector<char> user_;
  std::vector<char> owner_;
};

}  // namespace mirelta
