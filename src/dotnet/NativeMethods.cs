// SPDX-License-Identifier: Apache-2.0
using System.Runtime.InteropServices;

namespace KWRSADll
{
    /// <summary>
    /// The five exports of the native library as they are declared in KWRSADll.h, for callers
    /// who manage the buffers themselves; <see cref="KWRSA"/> wraps them. Each transform returns 0
    /// or -1, and after -1 leaves its output as it was.
    /// </summary>
    /// <remarks>
    /// The library is loaded by the name KWRSADll: on Windows KWRSADll.dll, from the package's
    /// runtimes/win-x86/native or runtimes/win-x64/native as the process's bitness picks; on
    /// Linux libKWRSADll.so from runtimes/linux-x64/native. The exports are __stdcall on 32-bit
    /// Windows; StdCall is the platform's one convention everywhere else. Key and Base64 texts
    /// are ASCII; characters that the ANSI code page cannot map are refused, not replaced.
    /// </remarks>
    public static class NativeMethods
    {
        /// <summary>The library's name, as <c>DllImport</c> takes it.</summary>
        public const string Library = "KWRSADll";

        /// <summary>KWRSAEncode: PKCS #1 v1.5 block type 1 with the private key, into
        /// Base64.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi,
                   ExactSpelling = true, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int KWRSAEncode(string privateKey, int reserved, byte[] text,
                                             int textLength, byte[] output, uint outputSize);

        /// <summary>KWRSAEncode_NoPadding: raw RSA with the private key, into Base64.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi,
                   ExactSpelling = true, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int KWRSAEncode_NoPadding(string privateKey, int reserved, byte[] text,
                                                       int textLength, byte[] output,
                                                       uint outputSize);

        /// <summary>KWRSAEncode with the private key as its zero-terminated bytes. A byte
        /// array is pinned, not copied, for the call: clear it afterwards, and no copy of the key
        /// is left in memory that the runtime frees (a string argument is copied into native
        /// memory that the marshaller frees as it was).</summary>
        [DllImport(Library, EntryPoint = "KWRSAEncode", CallingConvention = CallingConvention.StdCall,
                   ExactSpelling = true)]
        public static extern int KWRSAEncode(byte[] privateKey, int reserved, byte[] text,
                                             int textLength, byte[] output, uint outputSize);

        /// <summary>KWRSAEncode_NoPadding with the private key as its zero-terminated bytes, as
        /// <see cref="KWRSAEncode(byte[], int, byte[], int, byte[], uint)"/> takes it.</summary>
        [DllImport(Library, EntryPoint = "KWRSAEncode_NoPadding",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int KWRSAEncode_NoPadding(byte[] privateKey, int reserved, byte[] text,
                                                       int textLength, byte[] output,
                                                       uint outputSize);

        /// <summary>KWRSADecode: Base64 of a padded block back to its bytes, with the public
        /// key.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi,
                   ExactSpelling = true, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int KWRSADecode(string publicKey, int reserved1, string base64,
                                             int reserved2, byte[] output, int outputSize);

        /// <summary>KWRSADecode_NoPadding: Base64 of a raw block back to the whole block.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi,
                   ExactSpelling = true, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int KWRSADecode_NoPadding(string publicKey, int reserved1,
                                                       string base64, int reserved2,
                                                       byte[] output, int outputSize);

        /// <summary>Test: returns 0; calling it shows that the library loads.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int Test();
    }
}
