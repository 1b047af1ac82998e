tell application id "com.apple.TextEdit"
    set p to ""
    try
        set p to path of front document as text
    end try
    if p is "" or p is "missing value" then
        try
            set p to POSIX path of (file of front document as alias)
        end try
    end if
    return p
end tell