// SPDX-License-Identifier: Apache-2.0
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace KWRSADll
{
    /// <summary>
    /// The transforms of KWRSADll for .NET: a text is encoded with an RSA private key into
    /// Base64 text, and such text is decoded with the matching public key back into the bytes.
    /// Keys are PEM text, as KWRSADll.h describes them. A call that fails throws
    /// <see cref="KWRSAException"/>; a library that does not load throws what .NET throws for it
    /// (<see cref="DllNotFoundException"/>, <see cref="BadImageFormatException"/>). Calls from
    /// several threads at once are safe.
    /// </summary>
    /// <remarks>
    /// An encoded text proves who made it (whoever holds the private key); it hides nothing,
    /// since anyone with the public key decodes it. The NoPadding forms are raw RSA, which is
    /// malleable: prefer the padded form.
    /// </remarks>
    public static class KWRSA
    {
        // The library refuses moduli of over 16384 bits, so k is at most 2048 bytes: the
        // encoders write at most 4 * ceil(2048 / 3) characters and a zero byte, and the
        // decoders ask for k + 2 bytes. Buffers of these sizes leave only the key and the text
        // as causes of -1.
        const int MaxBlock = 2048;
        const int EncodedSize = 4 * ((MaxBlock + 2) / 3) + 1;
        const int DecodedSize = MaxBlock + 2;

        /// <summary>
        /// KWRSAEncode: <paramref name="text"/> encrypted with the private key, PKCS #1 v1.5
        /// block type 1, as Base64 text. At most k - 12 bytes for a key of k bytes (244 for
        /// 2048 bits). The same key and text always give the same Base64 text.
        /// </summary>
        /// <exception cref="ArgumentException">The text holds a byte other than zero after a
        /// zero byte: the library reads a text only up to its first zero byte.</exception>
        /// <exception cref="KWRSAException">The key is not a usable RSA private key, or the
        /// text is too long for it.</exception>
        public static string Encode(string privateKeyPem, byte[] text)
        {
            return Encode("KWRSAEncode", privateKeyPem, text,
                          "the key is not a usable RSA private key (PEM text, unencrypted, its "
                          + "public exponent odd and above 2^16), or "
                          + "the text of " + Length(text) + " bytes is too long for it (at most "
                          + "k - 12 bytes for a key of k bytes)");
        }

        /// <summary><see cref="Encode(string, byte[])"/> of the UTF-8 bytes of
        /// <paramref name="text"/>.</summary>
        public static string Encode(string privateKeyPem, string text)
        {
            return Encode(privateKeyPem, Utf8(text));
        }

        /// <summary>
        /// KWRSAEncode_NoPadding: raw RSA with the private key of the k-byte block that is
        /// <paramref name="text"/> (at most k bytes) followed by zero bytes, as Base64 text. The
        /// block, read as a big-endian number, must be below the modulus: a text whose first
        /// byte is below 0x80 always is, for keys of 1024, 2048, 3072 or 4096 bits.
        /// </summary>
        /// <exception cref="ArgumentException">As for
        /// <see cref="Encode(string, byte[])"/>.</exception>
        /// <exception cref="KWRSAException">The key is not a usable RSA private key, or the
        /// text is longer than its block or, as a number, not below its modulus.</exception>
        public static string EncodeNoPadding(string privateKeyPem, byte[] text)
        {
            return Encode("KWRSAEncode_NoPadding", privateKeyPem, text,
                          "the key is not a usable RSA private key (PEM text, unencrypted, its "
                          + "public exponent odd and above 2^16), or "
                          + "the text of " + Length(text) + " bytes is longer than its block or, "
                          + "as a number, not below its modulus");
        }

        /// <summary><see cref="EncodeNoPadding(string, byte[])"/> of the UTF-8 bytes of
        /// <paramref name="text"/>.</summary>
        public static string EncodeNoPadding(string privateKeyPem, string text)
        {
            return EncodeNoPadding(privateKeyPem, Utf8(text));
        }

        /// <summary>
        /// KWRSADecode: the bytes of a padded block, from its Base64 text, with the public key
        /// that matches the encoding private key. The library writes no length: the export is
        /// called twice, into buffers of two fills, and the bytes it wrote are those that both
        /// calls gave.
        /// </summary>
        /// <exception cref="KWRSAException">The key is not a usable RSA public key, or the text
        /// is not the Base64 of a block that its private key encoded (a wrong key, damaged or
        /// empty text).</exception>
        public static byte[] Decode(string publicKeyPem, string base64)
        {
            return Decode("KWRSADecode", publicKeyPem, base64,
                          "the key is not a usable RSA public key (PEM text, its public exponent "
                          + "odd and above 2^16), or the text is not "
                          + "the Base64 of a block that its private key encoded (a wrong key, "
                          + "damaged or empty text)");
        }

        /// <summary>
        /// KWRSADecode_NoPadding: the whole k-byte block of a raw RSA text, leading and trailing
        /// zero bytes included, with the public key. Raw RSA cannot tell a wrong key or damaged
        /// text: they give bytes that are not the text, not an exception. Called twice, as
        /// <see cref="Decode(string, string)"/> is.
        /// </summary>
        /// <exception cref="KWRSAException">The key is not a usable RSA public key, or the text
        /// is empty, decodes to more bytes than the key's block, or to a block not below the
        /// modulus.</exception>
        public static byte[] DecodeNoPadding(string publicKeyPem, string base64)
        {
            return Decode("KWRSADecode_NoPadding", publicKeyPem, base64,
                          "the key is not a usable RSA public key (PEM text, its public exponent "
                          + "odd and above 2^16), or the text is "
                          + "empty, decodes to more bytes than the key's block, or to a block not "
                          + "below its modulus");
        }

        /// <summary>
        /// Test: loads the library, if it is not loaded yet, and calls its Test export.
        /// </summary>
        /// <exception cref="KWRSAException">Test returned other than 0 (a library of that name
        /// that is not KWRSADll).</exception>
        public static void Test()
        {
            int result = NativeMethods.Test();
            if (result != 0)
                throw new KWRSAException("Test", result, "the library's Test returns 0 alone");
        }

        static string Encode(string export, string privateKeyPem, byte[] text, string causes)
        {
            if (privateKeyPem == null) throw new ArgumentNullException(nameof(privateKeyPem));
            if (text == null) throw new ArgumentNullException(nameof(text));
            int zero = Array.IndexOf(text, (byte)0);
            if (zero >= 0)
            {
                for (int i = zero + 1; i < text.Length; i++)
                {
                    if (text[i] != 0)
                        throw new ArgumentException(
                            "the byte at " + i + " follows a zero byte at " + zero + ": KWRSADll "
                            + "reads a text only up to its first zero byte and takes the bytes "
                            + "after it as zero", nameof(text));
                }
            }
            // An empty text is still passed as a buffer, not as no pointer.
            byte[] input = text.Length > 0 ? text : new byte[1];
            var output = new byte[EncodedSize];
            // The key's text as bytes that this call owns and clears: passed as a string, it
            // would be copied into native memory that the marshaller frees as it is.
            // Pinned before the key is written into it, so that the collector never moves a
            // copy of it elsewhere.
            var key = new byte[Encoding.UTF8.GetByteCount(privateKeyPem) + 1];
            GCHandle pin = GCHandle.Alloc(key, GCHandleType.Pinned);
            int rc;
            try
            {
                Encoding.UTF8.GetBytes(privateKeyPem, 0, privateKeyPem.Length, key, 0);
                rc = export == "KWRSAEncode"
                    ? NativeMethods.KWRSAEncode(key, 0, input, text.Length, output,
                                                (uint)output.Length)
                    : NativeMethods.KWRSAEncode_NoPadding(key, 0, input, text.Length, output,
                                                          (uint)output.Length);
            }
            finally
            {
                Array.Clear(key, 0, key.Length);
                pin.Free();
            }
            if (rc != 0) throw new KWRSAException(export, rc, causes);
            int end = Array.IndexOf(output, (byte)0);
            return Encoding.ASCII.GetString(output, 0, end);
        }

        static byte[] Decode(string export, string publicKeyPem, string base64, string causes)
        {
            if (publicKeyPem == null) throw new ArgumentNullException(nameof(publicKeyPem));
            if (base64 == null) throw new ArgumentNullException(nameof(base64));
            // The bytes written are a prefix of the output; after it, each buffer keeps its fill.
            var zeros = new byte[DecodedSize];
            var ones = new byte[DecodedSize];
            for (int i = 0; i < ones.Length; i++) ones[i] = 0xFF;
            foreach (byte[] output in new[] { zeros, ones })
            {
                int rc = export == "KWRSADecode"
                    ? NativeMethods.KWRSADecode(publicKeyPem, 0, base64, 0, output, output.Length)
                    : NativeMethods.KWRSADecode_NoPadding(publicKeyPem, 0, base64, 0, output,
                                                          output.Length);
                if (rc != 0) throw new KWRSAException(export, rc, causes);
            }
            int n = 0;
            while (n < DecodedSize && zeros[n] == ones[n]) n++;
            var result = new byte[n];
            Array.Copy(zeros, result, n);
            return result;
        }

        static byte[] Utf8(string text)
        {
            if (text == null) throw new ArgumentNullException(nameof(text));
            return Encoding.UTF8.GetBytes(text);
        }

        static int Length(byte[] text)
        {
            return text == null ? 0 : text.Length;
        }
    }
}
