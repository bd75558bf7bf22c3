/*
 * Holds at most one open registry handle, null whenever no key is open. Open closes any earlier
 * key, then opens it or, if asked, creates it. SetValue and QueryValue treat a closed key as
 * failure, and Close, also run by the destructor, releases the handle.
 */
#include "orvalo/Launcher/RegistryKey.h"

BOOL CRegistryKey::Open(HKEY hRoot, LPCSTR szSubKey, BOOL fWrite, BOOL fCreate) {
  Close();
  if (RegOpenKeyEx(hRoot, szSubKey, 0, fWrite ? KEY_ALL_ACCESS : KEY_READ, &m_hKey) ==
      ERROR_SUCCESS) {
    return TRUE;
  }
  // After a failed open the handle is reset, so a failed create that follows leaves the object
  // closed.
  m_hKey = nullptr;
  if (fCreate && RegCreateKeyEx(hRoot, szSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr) == ERROR_SUCCESS) {
    return TRUE;
  }
  m_hKey = nullptr;
  return FALSE;
}

BOOL CRegistryKey::SetValue(LPCSTR szName, DWORD dwType, const BYTE* pData, DWORD cbData) {
  return m_hKey != nullptr &&
         RegSetValueEx(m_hKey, szName, 0, dwType, pData, cbData) == ERROR_SUCCESS;
}

BOOL CRegistryKey::QueryValue(LPCSTR szName, DWORD* pdwType, BYTE* pData, DWORD* pcbData,
                              LONG* plResult) {
  // A closed key is reported as ERROR_INVALID_HANDLE without calling the registry, so callers can
  // tell it from a missing value.
  const LONG lResult = m_hKey == nullptr
                           ? static_cast<LONG>(ERROR_INVALID_HANDLE)
                           : RegQueryValueEx(m_hKey, szName, nullptr, pdwType, pData, pcbData);
  if (plResult != nullptr) *plResult = lResult;
  return lResult == ERROR_SUCCESS;
}

void CRegistryKey::Close() {
  if (m_hKey != nullptr) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}
