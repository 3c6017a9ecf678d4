<?php
// SPDX-License-Identifier: Apache-2.0
namespace KWRSADll\Peer;

// KWRSADll's rules for keys and texts, which PrivateKey and PublicKey share. OpenSSL's errors
// queue up: the queue is emptied before each operation, and a failure tells the reasons of its
// own alone.
final class Rules
{
    const PRIVATE_LABELS = ['RSA PRIVATE KEY', 'PRIVATE KEY'];
    const PUBLIC_LABELS = ['PUBLIC KEY', 'RSA PUBLIC KEY'];

    // Empties OpenSSL's error queue, and returns the reasons it held, oldest first: emptied before
    // an operation, what the queue holds after it are the reasons of its failure, from the first
    // (its cause) to the newest (the call that gave up), and no older one.
    public static function openssl_errors(): string
    {
        $reasons = [];
        while (($error = openssl_error_string()) !== false)
            $reasons[] = preg_replace('/^error:[0-9A-F]+:[^:]*:[^:]*:/', '', $error);  // its reason
        return $reasons ? implode('; ', $reasons) : 'OpenSSL gave no reason';
    }

    private static function fail(string $message): never
    {
        throw new PeerException($message);
    }

    // KWRSADll reads a key's text as OpenSSL's PEM reader does: in pieces of at most 254 bytes,
    // each up to a line break and without its trailing bytes (those up to a space, and those of
    // 0x80 and above). A BEGIN line is a piece that starts "-----BEGIN " and ends "-----", its
    // label what lies between (dashes too); the first piece after it that starts "-----END " must
    // end that block, and the search goes on after it. A block of another label must hold Base64.
    const PIECE = 254;
    const TRAILING = "\x00..\x20\x80..\xFF";

    // The piece of text at $at: where it ends, and its bytes without the trailing ones.
    private static function piece(string $text, int $at): array
    {
        $end = min(strlen($text), $at + self::PIECE);
        $line_break = strpos($text, "\n", $at);
        if ($line_break !== false && $line_break < $end) $end = $line_break + 1;
        return [$end, rtrim(substr($text, $at, $end - $at), self::TRAILING)];
    }

    // Each block of text as KWRSADll finds it: its label => its body, in order.
    private static function blocks(string $path, string $text): \Generator
    {
        for ($at = 0;;) {
            $label = null;
            for ($first = true; $label === null && $at < strlen($text); $first = false) {
                [$end, $line] = self::piece($text, $at);
                if ($first && $end - $at > 3 && str_starts_with($line, "\xEF\xBB\xBF"))
                    $line = substr($line, 3);
                $at = $end;
                if (str_starts_with($line, '-----BEGIN ') && strlen($line) >= 16
                    && str_ends_with($line, '-----'))
                    $label = substr($line, 11, -5);
            }
            if ($label === null) return;
            $body_start = $start = $at;
            $closed = false;
            while ($at < strlen($text)) {
                [$end, $line] = self::piece($text, $at);
                $start = $at;
                $at = $end;
                if (str_starts_with($line, '-----END ')) {
                    $closed = $line === "-----END $label-----";
                    break;
                }
            }
            if (!$closed) self::fail("the PEM block of $path is damaged: no END line closes it");
            yield [$label, substr($text, $body_start, $start - $body_start)];
        }
    }

    // Whether a block's body, after its header, holds Base64 up to its first "-".
    private static function is_base64(string $body): bool
    {
        if (str_contains($body, ':')) {
            $parts = preg_split('/\n[ \t\r]*\n/', $body, 2);
            $body = end($parts);
        }
        $chars = preg_replace('/[ \t\r\n]/', '', explode('-', $body, 2)[0]);
        return strlen($chars) % 4 === 0 && preg_match('/^[A-Za-z0-9+\/]+={0,2}$/D', $chars) === 1;
    }

    const CERTIFICATE_LABELS = ['CERTIFICATE', 'X509 CERTIFICATE', 'TRUSTED CERTIFICATE'];

    // The first PEM block of text of the kind this side needs, as KWRSADll takes it: the other
    // blocks (a certificate, the other side's key) are passed over, and named only when none fits.
    public static function key_block(string $path, string $text, bool $private): string
    {
        $wanted = $private ? [...self::PRIVATE_LABELS, 'ENCRYPTED PRIVATE KEY']
                           : self::PUBLIC_LABELS;
        $other = null;
        $certificate = false;
        $any_block = false;
        foreach (self::blocks($path, $text) as [$label, $body]) {
            $any_block = true;
            if (in_array($label, $wanted, true)) {
                // A header (a line with a colon before the body, such as Proc-Type) is refused, as
                // KWRSADll refuses it: legacy encryption, or headers of another kind.
                $header = $body;
                if ($label === 'ENCRYPTED PRIVATE KEY' || str_contains($header, 'ENCRYPTED'))
                    self::fail("the key in $path is encrypted; KWRSADll and this side take "
                               . "unencrypted keys only (openssl pkey -in $path -out PLAIN.pem "
                               . 'takes the password off)');
                if (str_contains($header, ':'))
                    self::fail("the key block of $path has PEM headers (such as Proc-Type or "
                               . 'Comment), which KWRSADll refuses');
                return "-----BEGIN $label-----\n$body-----END $label-----\n";
            }
            if (!self::is_base64($body))
                self::fail("the PEM block of $path is damaged: its body is not Base64");
            $certificate = $certificate || in_array($label, self::CERTIFICATE_LABELS, true);
            if ($other === null && preg_match('/^(?:(.*) )?(PRIVATE|PUBLIC) KEY$/', $label, $kind))
                $other = $kind;
        }
        if (!$any_block) self::fail("no PEM block was found in $path");
        if ($other !== null && ($other[2] === 'PRIVATE') === $private && $other[1] !== ''
            && $other[1] !== 'RSA')
            self::fail("the key in $path is not an RSA key: its type is {$other[1]}");
        if ($other !== null && $other[2] === 'PUBLIC')
            self::fail("$path holds a public key, where encoding needs the private key");
        if ($other !== null)
            self::fail("$path holds a private key, where decoding needs the public key");
        if ($certificate && !$private)
            self::fail("$path holds a certificate, not a public key block: openssl x509 -in "
                       . "$path -pubkey -noout -out PUBLIC.pem takes its public key out");
        if ($certificate)
            self::fail("$path holds a certificate, which carries a public key only, where "
                       . 'encoding needs the private key');
        self::fail("$path holds PEM blocks, but no key (a key block is labelled "
             . ($private ? 'RSA PRIVATE KEY or PRIVATE KEY)' : 'PUBLIC KEY or RSA PUBLIC KEY)'));
    }

    // A big-endian number's bits.
    public static function bits(string $number): int
    {
        $number = ltrim($number, "\0");
        return $number === '' ? 0 : 8 * strlen($number) - 8 + strlen(decbin(ord($number[0])));
    }

    // A big-endian number in decimal, by long division (the gmp and bcmath extensions may be
    // missing).
    public static function decimal(string $number): string
    {
        $digits = '';
        $bytes = array_values(unpack('C*', ltrim($number, "\0")) ?: []);
        while ($bytes) {
            $rest = 0;
            foreach ($bytes as $i => $byte) {
                $value = ($rest << 8) | $byte;
                $bytes[$i] = intdiv($value, 10);
                $rest = $value % 10;
            }
            $digits = $rest . $digits;
            while ($bytes && $bytes[0] === 0) array_shift($bytes);
        }
        return $digits === '' ? '0' : $digits;
    }

    // Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
    public static function refusal(string $n, string $e): ?string
    {
        $bits = self::bits($n);
        $e_bits = self::bits($e);
        if ($bits > 16384) return "its modulus has $bits bits, over the 16384 that KWRSADll takes";
        $n = ltrim($n, "\0");
        $e = ltrim($e, "\0");
        if (strlen($e) > strlen($n) || (strlen($e) === strlen($n) && strcmp($e, $n) >= 0))
            return "its public exponent is not below its modulus (the exponent has $e_bits bits, "
                   . "the modulus $bits)";
        if ($bits > 3072 && $e_bits > 64)
            return "its public exponent has $e_bits bits, over the 64 that KWRSADll takes with a "
                   . "modulus of over 3072 bits (this one has $bits)";
        // The exponent's last byte tells it odd or even; below 2^16 + 1 it has at most three
        // bytes.
        if (strlen($e) < 3 || (strlen($e) === 3 && strcmp($e, "\x01\x00\x01") < 0)
            || (ord($e[strlen($e) - 1]) & 1) === 0)
            return 'its public exponent is ' . self::decimal($e) . ', and only an odd exponent '
                   . 'above 2^16 is taken: with a small one such as 3 a text can be made '
                   . 'without the private key';
        return null;
    }

    // The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
    // without it, as KWRSADll reads it; anything that it would read otherwise is refused.
    public static function base64_line(string $input): string
    {
        $text = preg_replace('/\r?\n\z/', '', $input, 1);
        $spaced = preg_match('/[ \t\n\x0B\f\r]/', $text, $space, PREG_OFFSET_CAPTURE);
        if ($spaced && $space[0][1] === 0)
            self::fail('the input has white space before its Base64 text, where KWRSADll reads '
                       . 'no further; remove it');
        if ($spaced)
            self::fail('the input is not one line of Base64: it has a line break or a space after '
                       . "its first {$space[0][1]} characters, where KWRSADll reads no further; "
                       . 'join its lines into one line');
        if (!preg_match('~^([A-Za-z0-9+/]*)(={0,2})$~D', $text, $line))
            self::fail('the input is not Base64');
        [, $run, $padding] = $line;
        if (strlen($run) % 4 === 1)
            self::fail('the input is not Base64: its final group is one character (its character '
                       . strlen($run) . '), which holds no whole byte; the library drops such a '
                       . 'character, so it would read the text otherwise');
        if ($padding !== '' && (strlen($run) + strlen($padding)) % 4 !== 0)
            self::fail('the input is not Base64: its "=" padding does not fill its final group to '
                       . 'four characters');
        return base64_decode($run, true);
    }

    // Whether a public key's PEM (SubjectPublicKeyInfo) names RSASSA-PSS as its algorithm,
    // which PHP's key types do not tell from another: its first element, the algorithm's OID.
    private static function is_pss(string $public): bool
    {
        $der = base64_decode(preg_replace('/-----[^-]*-----|\s/', '', $public));
        return $der !== false && preg_match(
            '/\A\x30(?:[\x00-\x7F]|\x81.|\x82..)\x30.\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0A/s',
            $der) === 1;
    }

    // The key of $pem, read as KWRSADll reads it: [the key, its public key, k, the modulus in k
    // bytes]. $name stands for the key in messages.
    public static function read_key(string $pem, string $name, bool $private): array
    {
        $block = self::key_block($name, $pem, $private);
        self::openssl_errors();
        $key = $private ? openssl_pkey_get_private($block) : openssl_pkey_get_public($block);
        if ($key === false)
            self::fail("the PEM block of $name could not be read as a key: "
                                    . self::openssl_errors());
        $details = openssl_pkey_get_details($key);
        if ($details !== false && self::is_pss($details['key']))
            self::fail("the key in $name is not an RSA key: its type is RSA-PSS");
        if ($details === false || $details['type'] !== OPENSSL_KEYTYPE_RSA)
            self::fail("the key in $name is not an RSA key");
        $refused = self::refusal($details['rsa']['n'], $details['rsa']['e']);
        if ($refused !== null)
            self::fail("the key in $name is refused on both sides, as KWRSADll "
                                    . "refuses it: $refused");
        $k = intdiv(self::bits($details['rsa']['n']) + 7, 8);
        $public = $private ? openssl_pkey_get_public($details['key']) : $key;
        return [$key, $public, $k,
                str_pad(ltrim($details['rsa']['n'], "\0"), $k, "\0", STR_PAD_LEFT)];
    }
}
