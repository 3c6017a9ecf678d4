/* SPDX-License-Identifier: Apache-2.0 */
/* Prints a file's access list as Windows keeps it, for the tests of kwrsa keygen:
 *     file_acl FILE
 * First "user SID", the user this program runs as; then "dacl protected" or "dacl inherits"
 * (whether the list is protected from the folder's inheritable entries), or "dacl none"; then
 * one line per entry: "allow" or "deny" or "other", the SID, the access mask in hex, and
 * "inherited" for an entry that came from the folder. Exits 1 if the file's security cannot be
 * read. */
#include <windows.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>

static void print_sid(PSID sid) {
  char *text = NULL;
  if (ConvertSidToStringSidA(sid, &text)) {
    printf("%s", text);
    LocalFree(text);
  } else {
    printf("?");
  }
}

int main(int argc, char **argv) {
  HANDLE token;
  static unsigned char user[256];
  DWORD size = 0, i;
  SECURITY_DESCRIPTOR_CONTROL control;
  DWORD revision;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = NULL;
  PSECURITY_DESCRIPTOR sd;
  if (argc != 2) {
    fprintf(stderr, "usage: file_acl FILE\n");
    return 2;
  }
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenUser, user, sizeof user, &size))
    return 1;
  printf("user ");
  print_sid(((TOKEN_USER *)user)->User.Sid);
  printf("\n");
  GetFileSecurityA(argv[1], DACL_SECURITY_INFORMATION, NULL, 0, &size);
  sd = malloc(size > 0 ? size : 1);
  if (sd == NULL || !GetFileSecurityA(argv[1], DACL_SECURITY_INFORMATION, sd, size, &size) ||
      !GetSecurityDescriptorControl(sd, &control, &revision) ||
      !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
    fprintf(stderr, "file_acl: cannot read the security of %s (error %lu)\n", argv[1],
            (unsigned long)GetLastError());
    return 1;
  }
  if (!present || dacl == NULL) {
    printf("dacl none\n");
    return 0;
  }
  printf("dacl %s\n", (control & SE_DACL_PROTECTED) ? "protected" : "inherits");
  for (i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER *ace;
    if (!GetAce(dacl, i, (void **)&ace)) return 1;
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE || ace->AceType == ACCESS_DENIED_ACE_TYPE) {
      ACCESS_ALLOWED_ACE *entry = (ACCESS_ALLOWED_ACE *)ace;
      printf("%s ", ace->AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow" : "deny");
      print_sid(&entry->SidStart);
      printf(" 0x%08lx%s\n", (unsigned long)entry->Mask,
             (ace->AceFlags & INHERITED_ACE) ? " inherited" : "");
    } else {
      printf("other type %u\n", ace->AceType);
    }
  }
  free(sd);
  return 0;
}
