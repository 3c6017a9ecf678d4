module kwrsadll/peer

go 1.19
