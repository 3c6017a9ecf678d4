<?php
// SPDX-License-Identifier: Apache-2.0
namespace KWRSADll\Peer;

// An RSA public key, read once from its PEM text (the first public key block; a certificate or
// a private key before it is passed over), as KWRSADll reads it; $name stands for the key in
// messages. decode: openssl_public_decrypt, with OPENSSL_PKCS1_PADDING or OPENSSL_NO_PADDING.
final class PublicKey
{
    private \OpenSSLAsymmetricKey $key;
    private string $modulus;
    public readonly int $size;  // k, the bytes of a block

    public function __construct(string $pem, string $name = 'the key text')
    {
        [$this->key, , $this->size, $this->modulus] = Rules::read_key($pem, $name, false);
    }

    // The bytes of a Base64 text (one line; one final LF or CRLF may follow) that KWRSADll's
    // encoder made with the private key; raw with $padding false.
    public function decode(string $text, bool $padding = true): string
    {
        $k = $this->size;
        $block = Rules::base64_line($text);
        if (strlen($block) < 1 || strlen($block) > $k)
            throw new PeerException('the input decodes to ' . strlen($block) . " bytes; this "
                                    . "key's blocks are $k");
        // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
        $block = str_pad($block, $k, "\0", STR_PAD_LEFT);
        if (strcmp($block, $this->modulus) >= 0)
            throw new PeerException('the input is not the Base64 text of one block for this key: '
                                    . "read as a number, its block is not below the key's "
                                    . 'modulus');
        Rules::openssl_errors();
        if (!openssl_public_decrypt($block, $out, $this->key,
                                    $padding ? OPENSSL_PKCS1_PADDING : OPENSSL_NO_PADDING))
            throw new PeerException(($padding ? 'the text is not a PKCS #1 v1.5 block type 1 under '
                                                . 'this key: '
                                              : 'the public-key operation failed: ')
                                    . Rules::openssl_errors());
        // Raw: without the zero bytes that the encoder put after the text.
        return $padding ? $out : rtrim($out, "\0");
    }
}
