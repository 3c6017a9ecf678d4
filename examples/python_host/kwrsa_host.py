# SPDX-License-Identifier: Apache-2.0
"""A Python host of KWRSADll through ctypes.

    python3 kwrsa_host.py LIBRARY PRIVATE.pem PUBLIC.pem TEXT

On Windows the library is loaded with ctypes.WinDLL, for the exports are __stdcall on 32 bits
(on 64 bits there is one convention and WinDLL serves as well); elsewhere with ctypes.CDLL.
Prints the Base64 text and the decoded text; exits 1 on any failure.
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


def encode(lib, private_pem, text):
    out = ctypes.create_string_buffer(4096)
    if lib.KWRSAEncode(private_pem, 0, text, len(text), out, len(out)) != 0:
        raise ValueError("encoding failed")
    return out.value


def decode(lib, public_pem, base64):
    out = ctypes.create_string_buffer(4096)  # zero-filled: the decoder adds no zero byte
    if lib.KWRSADecode(public_pem, 0, base64, 0, out, len(out)) != 0:
        raise ValueError("decoding failed")
    return out.value


def main(argv):
    if len(argv) != 5:
        print("usage: kwrsa_host.py LIBRARY PRIVATE.pem PUBLIC.pem TEXT", file=sys.stderr)
        return 1
    lib = load(argv[1])
    if lib.Test() != 0:
        print("kwrsa_host: the library does not answer", file=sys.stderr)
        return 1
    with open(argv[2], "rb") as f:
        private_pem = f.read()
    with open(argv[3], "rb") as f:
        public_pem = f.read()
    text = argv[4].encode()
    try:
        b64 = encode(lib, private_pem, text)
        back = decode(lib, public_pem, b64)
    except ValueError as e:
        print(f"kwrsa_host: {e}", file=sys.stderr)
        return 1
    print(b64.decode())
    print(back.decode())
    return 0 if back == text else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
