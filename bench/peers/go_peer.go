// The Go peer of the side-by-side benchmark: Go's own net/http server as it
// comes (one goroutine per connection, on every core), serving the same
// index page as quillmere and the stored files below /uploads/ (sent with
// sendfile by net/http). It keeps no access log.
//
//	go_peer PORT FOLDER INDEX_FILE
//
// Prints "Listening on http://127.0.0.1:PORT" once it accepts connections.
package main

import (
	"fmt"
	"net"
	"net/http"
	"os"
)

func main() {
	if len(os.Args) != 4 {
		fmt.Fprintln(os.Stderr, "usage: go_peer PORT FOLDER INDEX_FILE")
		os.Exit(2)
	}
	port, folder, indexFile := os.Args[1], os.Args[2], os.Args[3]
	indexPage, err := os.ReadFile(indexFile)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	mux := http.NewServeMux()
	mux.Handle("/uploads/", http.StripPrefix("/uploads/", http.FileServer(http.Dir(folder))))
	mux.HandleFunc("/", func(w http.ResponseWriter, r *http.Request) {
		if r.URL.Path != "/" {
			http.NotFound(w, r)
			return
		}
		w.Header().Set("Content-Type", "text/html; charset=utf-8")
		w.Write(indexPage)
	})
	listener, err := net.Listen("tcp", "127.0.0.1:"+port)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Printf("Listening on http://127.0.0.1:%s\n", port)
	fmt.Fprintln(os.Stderr, http.Serve(listener, mux))
	os.Exit(1)
}
