tell application id "com.apple.TextEdit"
    try
        set chosen to count of selection
        if chosen > 0 then return chosen as text
    end try
    try
        return (count of pages of document 1) as text
    end try
    return ""
end tell