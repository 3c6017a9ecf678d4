// SPDX-License-Identifier: Apache-2.0

// The module kwrsadll/peer as a server takes it: a key of each side read once, many texts both
// ways, errors as *peer.Error, and goroutines on one key object.
//
//	go run . PRIVATE.pem PUBLIC.pem LIBRARY-TEXT VERSION
//
// LIBRARY-TEXT is the library's padded text of "hello" under the key, VERSION the project's.
package main

import (
	"bytes"
	"errors"
	"fmt"
	"os"
	"strings"
	"sync"

	"kwrsadll/peer"
)

var failed = 0

func check(what string, ok bool) {
	if ok {
		fmt.Println("ok: " + what)
	} else {
		fmt.Println("FAILED: " + what)
		failed++
	}
}

func text(i int) []byte { return []byte(fmt.Sprintf("text %d of the module test", i)) }

// Padded texts there and back, for texts first to first + count - 1.
func roundTrips(encoder *peer.Encoder, decoder *peer.Decoder, first, count int) bool {
	for i := first; i < first+count; i++ {
		out, err := encoder.Encode(text(i), peer.PKCS1)
		if err != nil {
			return false
		}
		back, err := decoder.Decode(out, peer.PKCS1)
		if err != nil || !bytes.Equal(back, text(i)) {
			return false
		}
	}
	return true
}

func main() {
	privatePem, _ := os.ReadFile(os.Args[1])
	publicPem, _ := os.ReadFile(os.Args[2])
	library := os.Args[3]
	check("the package's version is the project's", peer.Version == os.Args[4])
	encoder, err := peer.NewEncoder(privatePem, "private.pem")
	check("the private key is read", err == nil)
	decoder, err := peer.NewDecoder(publicPem, "public.pem")
	check("the public key is read", err == nil)
	if encoder == nil || decoder == nil {
		os.Exit(1)
	}
	text, err := encoder.Encode([]byte("hello"), peer.PKCS1)
	check("the padded text of hello is the library's", err == nil && text == library)
	back, err := decoder.Decode(text, peer.PKCS1)
	check("it decodes to hello", err == nil && string(back) == "hello")
	check("a hundred texts both ways on one key object each", roundTrips(encoder, decoder, 0, 100))
	_, err = decoder.Decode("not*Base64", peer.PKCS1)
	var refused *peer.Error // one line, in kwrsa's words; NotOffered for what Go cannot do
	check("a text that is not Base64 is refused as a *peer.Error in one line",
		errors.As(err, &refused) && !refused.NotOffered &&
			strings.Contains(err.Error(), "not Base64") && !strings.Contains(err.Error(), "\n"))
	_, err = peer.NewEncoder(publicPem, "public.pem")
	check("a public key to encode is refused, named as given", err != nil &&
		err.Error() == "public.pem holds a public key, where encoding needs the private key")
	_, err = encoder.Encode([]byte("hello"), peer.None)
	check("a raw encode is refused as not offered",
		errors.As(err, &refused) && refused.NotOffered && strings.Contains(err.Error(), "KWRSADll"))
	var wait sync.WaitGroup
	var mutex sync.Mutex
	good := 0
	for g := 0; g < 8; g++ {
		wait.Add(1)
		go func(first int) {
			defer wait.Done()
			if roundTrips(encoder, decoder, first, 25) {
				mutex.Lock()
				good++
				mutex.Unlock()
			}
		}(1000 * (g + 1))
	}
	wait.Wait()
	check("eight goroutines at once on the same two key objects", good == 8)
	if failed > 0 {
		fmt.Printf("module go: %d failed\n", failed)
		os.Exit(1)
	}
	fmt.Println("module go: passed")
}
