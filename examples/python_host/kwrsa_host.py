# SPDX-License-Identifier: Apache-2.0
"""A Python host of KWRSADll through ctypes.

    python3 kwrsa_host.py LIBRARY PRIVATE.pem PUBLIC.pem TEXT

On Windows the library is loaded with ctypes.WinDLL, for the exports are __stdcall on 32 bits
(on 64 bits there is one convention and WinDLL serves as well); elsewhere with ctypes.CDLL.
Encodes TEXT with the private key and decodes it with the public key, padded and unpadded,
shows -1 and an untouched output for an output one byte too small, and calls Test. Prints what
it did; exits 1 on any difference.
"""
import ctypes
import sys


def load(path):
    loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
    lib = loader(path)
    for name in ("KWRSAEncode", "KWRSAEncode_NoPadding"):
        fn = getattr(lib, name)
        fn.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32,
                       ctypes.c_char_p, ctypes.c_uint32]
        fn.restype = ctypes.c_int32
    for name in ("KWRSADecode", "KWRSADecode_NoPadding"):
        fn = getattr(lib, name)
        fn.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32,
                       ctypes.c_char_p, ctypes.c_int32]
        fn.restype = ctypes.c_int32
    lib.Test.argtypes = []
    lib.Test.restype = ctypes.c_int32
    return lib


FILL = 0xA5


def main(argv):
    if len(argv) != 5:
        print("usage: kwrsa_host.py LIBRARY PRIVATE.pem PUBLIC.pem TEXT", file=sys.stderr)
        return 2
    lib = load(argv[1])
    with open(argv[2], "rb") as f:
        private_pem = f.read()
    with open(argv[3], "rb") as f:
        public_pem = f.read()
    text = argv[4].encode()
    failures = 0

    def check(ok, what):
        nonlocal failures
        print(("ok: " if ok else "FAILED: ") + what)
        failures += 0 if ok else 1

    check(lib.Test() == 0, "Test returns 0")

    out = ctypes.create_string_buffer(4096)
    rc = lib.KWRSAEncode(private_pem, 0, text, len(text), out, len(out))
    base64 = out.value
    check(rc == 0, f"KWRSAEncode: {base64.decode()}")
    # The key size k in bytes, from the Base64 text of one k-byte block.
    k = len(base64) * 3 // 4 - (len(base64) - len(base64.rstrip(b"=")))

    back = ctypes.create_string_buffer(k + 2)  # zero-filled: the decoder writes the bytes only
    rc = lib.KWRSADecode(public_pem, 0, base64, 0, back, len(back))
    check(rc == 0 and back.value == text, f"KWRSADecode: {back.value.decode()}")

    raw = ctypes.create_string_buffer(4096)
    rc = lib.KWRSAEncode_NoPadding(private_pem, 0, text, len(text), raw, len(raw))
    check(rc == 0, f"KWRSAEncode_NoPadding: {raw.value.decode()}")
    block = ctypes.create_string_buffer(k + 2)
    rc = lib.KWRSADecode_NoPadding(public_pem, 0, raw.value, 0, block, len(block))
    check(rc == 0 and block.raw[:k] == text + bytes(k - len(text)),
          f"KWRSADecode_NoPadding: the text, then {k - len(text)} zero bytes")

    small = ctypes.create_string_buffer(bytes([FILL]) * len(base64), len(base64))
    rc = lib.KWRSAEncode(private_pem, 0, text, len(text), small, len(small))
    check(rc == -1 and small.raw == bytes([FILL]) * len(base64),
          "KWRSAEncode, output one byte too small: -1, untouched")
    small = ctypes.create_string_buffer(bytes([FILL]) * (k + 1), k + 1)
    rc = lib.KWRSADecode(public_pem, 0, base64, 0, small, len(small))
    check(rc == -1 and small.raw == bytes([FILL]) * (k + 1),
          "KWRSADecode, output one byte too small: -1, untouched")

    print("Python host: " + ("all calls as expected" if failures == 0 else f"{failures} failed"))
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
